<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>KesTarvoAboutDialog</name>
    <message>
        <source>About This Tarvo Application</source>
        <translation>À propos de cette application Tarvo</translation>
    </message>
    <message>
        <source>This Tarvo Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sub-Product Name (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrapped to Two Lines (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;additional_info&quot;&gt;Additional Information...&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;additional_info&quot;&gt;Informations supplémentaires...&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current state...</source>
        <translation>État actuel...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Copyright © %1 Tarvo. All rights reserved.</source>
        <translation>Copyright © %1 Tarvo. Tous droits réservés.</translation>
    </message>
    <message>
        <source>Tarvo and Folivane are trademarks of Tarvo, which may be registered in some countries.</source>
        <translation>Tarvo et Folivane sont des marques de Tarvo, qui peuvent être déposées dans certains pays.</translation>
    </message>
    <message>
        <source>This product</source>
        <translation>Ce produit</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
</context>
<context>
    <name>KesTarvoMoreInfoDialogClass</name>
    <message>
        <source>Additional Information</source>
        <translation>Informations supplémentaires</translation>
    </message>
</context>
</TS>
